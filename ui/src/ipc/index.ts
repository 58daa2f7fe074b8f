export * from './invoke';
export * from './commands';
export * from './dialog';
export * from './fs';
